/*
 * One process-wide pointer, held atomically so every thread reads what SetUserServices last
 * stored; reading it before then fails the assert in debug builds.
 */
#include "core/platform/UserServices.h"

#include <atomic>
#include <cassert>

namespace {
std::atomic<IUserServices*> g_pServices{nullptr};
}

IUserServices& UserServices()
{
    IUserServices* pServices = g_pServices.load();
    assert(pServices && "SetUserServices must run before any window shows a message");
    return *pServices;
}

void SetUserServices(IUserServices* pServices)
{
    g_pServices.store(pServices);
}
