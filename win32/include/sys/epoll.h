// The part of epoll(7) crnode uses, on Windows, over WSAPoll: a set of sockets
// with the events wanted for each and a 64-bit tag, and a level-triggered
// wait on the whole set. Sockets only.
#pragma once

#include <poll.h>

#include <cstdint>

#define EPOLLIN 0x001u
#define EPOLLOUT 0x004u
#define EPOLLERR 0x008u
#define EPOLLHUP 0x010u
#define EPOLL_CLOEXEC 0
#define EPOLL_CTL_ADD 1
#define EPOLL_CTL_DEL 2
#define EPOLL_CTL_MOD 3

union epoll_data {
    void* ptr;
    int fd;
    uint32_t u32;
    uint64_t u64;
};
typedef union epoll_data epoll_data_t;

struct epoll_event {
    uint32_t events;
    epoll_data_t data;
};

// A new, empty set; its number (never a socket) or -1.
int epoll_create1(int flags);
// Adds, changes or removes a socket of the set; 0, or -1 when the socket is
// (ADD) already or (MOD, DEL) not in it.
int epoll_ctl(int set, int op, int fd, epoll_event* event);
// Waits up to timeoutMs (-1: no limit) for the sockets of the set; fills up to
// max events and returns their count, 0 when the time ran out, -1 on failure.
int epoll_wait(int set, epoll_event* events, int max, int timeoutMs);
// Forgets the set.
int epoll_close(int set);
