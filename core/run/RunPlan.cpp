/*
 * Gives an action row's command-line name by its index; any index outside 0 to 3 gives an empty
 * string.
 */
#include "core/run/RunPlan.h"

const char* RowName(int nRow)
{
    static const char* const ROW_NAMES[ROW_COUNT] = {"bezeq-ping", "bezeq-download", "isp-ping",
                                                     "isp-download"};
    return nRow >= 0 && nRow < ROW_COUNT ? ROW_NAMES[nRow] : "";
}
