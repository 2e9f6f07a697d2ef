#pragma once

#include <memory>
#include <string>

#include "platform/MutexLayout.h"
#include "platform/Result.h"

namespace kova::platform {

// The shared file of one named mutex (run/kova/NAME.lock, laid out as MutexLayout.h says),
// mapped into this process for as long as the object lives.
//
// Opening never follows a symbolic link and never hands out a half-made file: a new file is
// initialised under a temporary name and renamed into place. Whatever else stands at the path
// (an empty lock file of the earlier flock format, a file of another size or magic, a symbolic
// link, a pipe) is replaced the same way. Finding and replacing happen under an flock of the
// run folder, so of several processes that open a name at the same moment exactly one makes
// the file and the others map it; a file that is already a mutex file is never replaced.
// The file's mode is 0660 with the group "kova" where that group exists, so root and the
// group's members share it.
class MutexFile {
public:
    static Result<std::unique_ptr<MutexFile>> open(const std::string &name);

    ~MutexFile();
    MutexFile(const MutexFile &) = delete;
    MutexFile &operator=(const MutexFile &) = delete;

    mutexfile::Layout &layout() { return *layout_; }

private:
    explicit MutexFile(mutexfile::Layout *layout) : layout_(layout) {}
    mutexfile::Layout *layout_;
};

}  // namespace kova::platform
