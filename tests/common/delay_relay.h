#pragma once

#include <QString>

#include <memory>

namespace portlex::test {

// A TCP relay on a loopback port that makes one machine look like a wide-area link to a
// server on another loopback port: bytes arrive half a round trip after they were sent, a
// new connection's first request one round trip later still (its handshake), and the bytes
// of all connections share a bandwidth cap in each direction. Bytes on their way are
// bounded per direction and connection, as a TCP window bounds them.
class DelayRelay {
  public:
    // bytesPerSecond 0 = no cap.
    DelayRelay(int targetPort, int roundTripMs, double bytesPerSecond);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const;  // 0 when the relay could not listen
    // "http://127.0.0.1:<port>/"
    QString BaseUrl() const;
    // Connections accepted so far.
    int Connections() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace portlex::test
