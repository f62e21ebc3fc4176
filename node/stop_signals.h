// What the platform tells crnode: how it is asked to stop (SIGINT or SIGTERM
// on Linux; Ctrl-C, Ctrl-Break or its console window closed on Windows) and
// what the process needs before it serves.
#pragma once

class NodeServer;

// Linux: takes every descriptor the system allows this process (a thousand
// links need a thousand descriptors and more), and lets a write to a closed
// socket fail instead of raising SIGPIPE. Windows: nothing.
void prepareNodeProcess();

// From now on each way of asking stops `server`; nullptr gives them back
// their default handling.
void stopOnRequest(NodeServer* server);
