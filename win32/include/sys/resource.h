// <sys/resource.h> on Windows: there is no descriptor limit to raise (a
// process may have as many sockets as memory allows), so asking for it fails.
#pragma once

#define RLIMIT_NOFILE 7
typedef unsigned long long rlim_t;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};
inline int getrlimit(int, rlimit*) {
    return -1;
}
inline int setrlimit(int, const rlimit*) {
    return -1;
}
