#pragma once

namespace portlex::test {

// The backlog of the TCP socket that listens on this loopback port, as the kernel reports it;
// -1 when none listens there.
int ListenBacklog(int port);

}  // namespace portlex::test
