#pragma once

namespace portlex::test {

// A loopback port that nothing listens on (bound once by the kernel's choice, then closed).
int UnusedLoopbackPort();

}  // namespace portlex::test
