#pragma once
// For the tests that check that nothing sets the process's umask (a mask of 0 set for a moment
// applies to every file another thread creates meanwhile). A program that lists umask_watch.cpp
// among its sources defines umask(2) itself: every call, from its own code or from a library it
// loads, is counted and then passed on to the kernel. Such a program exports its symbols
// (ENABLE_EXPORTS), so that the libraries' calls find the program's definition.
namespace vlmtest {

// Calls of umask made in this process so far.
int UmaskCalls();
// True when the process's umask symbol is the counting one (the libraries' calls reach it).
bool UmaskWatched();

}  // namespace vlmtest
