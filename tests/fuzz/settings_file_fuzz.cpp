// The settings file: read and asked for values, hosts and lists.
#include "platform/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    portlex::fuzz::Setup();
    // The input becomes the settings file that every getter below reads.
    portlex::fuzz::WriteSettings(portlex::fuzz::Bytes(data, size));
    // Each key carries its default, used when the file lacks the entry or its value is unusable.
    static constexpr portlex::platform::SettingKey kText{"cloud/host", "127.0.0.1:18080"};
    static constexpr portlex::platform::SettingKey kNumber{"http/read_timeout_ms", "60000"};
    static constexpr portlex::platform::SettingKey kFlag{"diagnostics/trace", "false"};
    portlex::platform::SettingText(kText);
    portlex::platform::SettingInt(kNumber);
    portlex::platform::SettingBool(kFlag);
    // The text key is read again as a list, so the same value also goes through list splitting.
    portlex::platform::SettingList(kText);
    portlex::platform::AllowedHosts();
    portlex::platform::IsAllowedHost(QStringLiteral("127.0.0.1:18080"));
    portlex::platform::IsAllowedHost(QStringLiteral("a@b"));
    return 0;
}
