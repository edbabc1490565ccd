#pragma once

#include "platform/shared_memory.h"

// The updater's named shared memory: created when the program starts and closed when it
// ends; nothing is written to it or read from it.
namespace portlex::updater {

inline constexpr char kUpdaterMapName[] = "Tavrel_MapName";
inline constexpr int kUpdaterMapSize = 2052;

// Creates and maps the block; a failure is shown in a box ("无法创建内存映射" or
// "无法查看内存映射") and the program goes on.
class UpdaterMap {
  public:
    UpdaterMap();
    ~UpdaterMap() = default;
    UpdaterMap(const UpdaterMap&) = delete;
    UpdaterMap& operator=(const UpdaterMap&) = delete;
    bool isOpen() const { return block_.isOpen(); }

  private:
    platform::SharedMemoryBlock block_;
};

}  // namespace portlex::updater
