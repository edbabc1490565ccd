#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

#include "platform/unique_fd.h"

// A named block of POSIX shared memory ("/<name>", mode 0600). An existing block is used
// only when this user owns it. The block outlives the handle, like a page-file section
// that another process still holds.
namespace portlex::platform {

class SharedMemoryBlock {
  public:
    enum class OpenResult { Ok, CannotCreate, CannotMap };

    SharedMemoryBlock() = default;
    ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    // Creates or opens the block and maps `size` bytes of it read-write. A new block is
    // zero-filled; a shorter existing one is grown.
    OpenResult Open(const QString& name, std::size_t size);
    void Close();

    bool isOpen() const { return view_ != nullptr; }
    // True when the last Open() made the block (rather than opening one that existed).
    bool created() const { return created_; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(view_); }
    std::size_t size() const { return size_; }

    // Removes the name; processes that have it mapped keep their view.
    static void Remove(const QString& name);

  private:
    UniqueFd fd_;
    void* view_ = nullptr;
    std::size_t size_ = 0;
    bool created_ = false;
};

}  // namespace portlex::platform
