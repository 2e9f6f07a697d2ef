#pragma once

#include <memory>
#include <mutex>

#include "sim/capture/CaptureFile.h"
#include "sim/line/LineTap.h"

// Writes every transmission of one line into a capture file, one record per frame (see
// CaptureRecord.h for the record and FrameCutter.h for how a transmission is cut). Stopping a
// capture is dropping it: the file is closed when the last holder lets it go.
namespace kova::sim::capture {

class LineCapture : public line::LineTap {
  public:
    explicit LineCapture(std::unique_ptr<CaptureFile> file) : file_(std::move(file)) {}

    const std::filesystem::path &path() const { return file_->path(); }

    void crossed(const line::Line &line, const line::Crossing &crossing) override;

  private:
    std::mutex mutex_;
    std::unique_ptr<CaptureFile> file_;
};

}  // namespace kova::sim::capture
