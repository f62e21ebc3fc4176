// The far end of a program's tcp: link in an end-to-end test, standing in for
// the TNC: a listening socket on an ephemeral loopback port and the one
// connection the program makes to it. A peer made with a small receive buffer
// and left unread stands for a link whose far end has stopped taking data.
#pragma once

#include <string>

class TcpPeer {
  public:
    // receiveBuffer > 0: the connection's receive buffer (set before listening,
    // so that the window the program sees is small from the start).
    explicit TcpPeer(int receiveBuffer = 0);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // The port listened on; 0 when the socket could not be set up.
    int port() const { return port_; }

    // Waits for the program to connect. A send on the connection never hangs
    // the test on a program that stopped reading (it gives up after 5 s).
    bool accept(int timeoutMs = 10000);

    // Closes the connection (the TNC goes away); accept() takes the next one.
    void drop();

    // Sends bytes to the program; false once it has gone.
    bool send(const std::string& bytes);

    // Reads what the program sent until `received` ends with `suffix` (true)
    // or the time runs out.
    bool readUntil(const std::string& suffix, int timeoutMs = 10000);

    // Reads what is there within timeoutMs; false on timeout or end.
    bool readSome(int timeoutMs);

    std::string received;  // everything the program sent

  private:
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
};
