// The per-user registry store's file: read, and what it reads writes back the same.
#include <cstdlib>

#include "platform/registry_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    const std::optional<portlex::platform::RegistryTree> tree =
        portlex::platform::RegistryTree::FromJson(portlex::fuzz::Bytes(data, size));
    if (!tree) return 0;
    const QByteArray json = tree->ToJson();
    const std::optional<portlex::platform::RegistryTree> back =
        portlex::platform::RegistryTree::FromJson(json);
    if (!back || back->ToJson() != json) std::abort();
    return 0;
}
