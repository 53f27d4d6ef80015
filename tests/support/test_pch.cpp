// Holds the precompiled header of the test programs (see CMakeLists.txt); it runs no test.
