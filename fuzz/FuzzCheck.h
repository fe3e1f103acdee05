#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target checks on every input. Its failure aborts, so the fuzzer reports it
// as a finding with the input, and a replayed corpus fails its test.
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void FuzzCheckFailed(const char* pszCondition, const char* pszFile, int nLine)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", pszFile, nLine, pszCondition);
    std::abort();
}
