#pragma once
// YB_NONBLOCKING marks a function that runs on the audio device thread: it must
// not allocate, wait on a lock or make a system call. Clang 20 and later record
// the promise in the function's type; with -fsanitize=realtime every call into
// such a function is checked at run time, and -Wfunction-effects checks its
// body while compiling.

#if defined(__clang__) && __clang_major__ >= 20
 #define YB_NONBLOCKING [[clang::nonblocking]]
#else
 #define YB_NONBLOCKING
#endif
