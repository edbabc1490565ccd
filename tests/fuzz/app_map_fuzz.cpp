// The shared block any business application of the desktop writes ("appid;userid;window|..."):
// its records read for an application and a user, as the launcher looks for a running one.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "foundation/shared_maps.h"
#include "platform/shared_memory.h"
#include "shell/launcher/running_app.h"
#include "tests/fuzz/fuzz_support.h"

// A block name of this process only.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    portlex::fuzz::WriteSettings("[diagnostics]\nipc_name_prefix=fuzz" +
                                 QByteArray::number(::getpid()) + "_\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace portlex;
    const QList<QByteArray> pieces = fuzz::Pieces(fuzz::Bytes(data, size), 3);
    const QString appId = QString::fromUtf8(pieces[0]);
    const QString userId = QString::fromUtf8(pieces[1]);
    const QString name = QString::fromLatin1(kAppMapName);
    {
        platform::SharedMemoryBlock block;
        if (block.Open(name, kAppMapSize) != platform::SharedMemoryBlock::OpenResult::Ok) return 0;
        std::memset(block.data(), 0, kAppMapSize);
        std::memcpy(block.data() + kMapTextOffset, pieces[2].constData(),
                    std::min<size_t>(pieces[2].size(), kAppMapSize - kMapTextOffset));
    }
    if (OpenAppMap()) {
        ReadAppMapRecords(appId);
        CloseAppMap();
    }
    FindRunningApp(appId, userId);
    platform::SharedMemoryBlock::Remove(name);
    return 0;
}
