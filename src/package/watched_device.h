#pragma once
// An output device for long copies: it passes writes on, counts them for a
// progress display, and refuses them once the work is to stop, on a signal
// or when it is cancelled.

#include "package/output_device.h"
#include "package/zip_writer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvane {

class WatchedDevice final : public OutputDevice {
public:
    WatchedDevice(OutputDevice& inner, std::atomic<std::uint64_t>* bytesDone, const std::atomic<bool>* cancel)
        : inner_(inner), bytesDone_(bytesDone), cancel_(cancel)
    {
    }
    bool write(const void* data, std::size_t size) override
    {
        if (const char* reason = StopReason(cancel_))
            stop_ = reason;
        if (!stop_.empty())
            return false;
        if (!inner_.write(data, size))
            return failed();
        if (bytesDone_)
            bytesDone_->fetch_add(size, std::memory_order_relaxed);
        return true;
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset) || failed(); }
    std::string error() const override { return stop_.empty() ? inner_.error() : stop_; }
    // Why the work stopped on request; empty when it did not.
    const std::string& stopped() const { return stop_; }
    // Whether the target failed a write or a seek.
    bool targetFailed() const { return targetFailed_; }

private:
    bool failed()
    {
        targetFailed_ = true;
        return false;
    }
    OutputDevice& inner_;
    std::atomic<std::uint64_t>* bytesDone_;
    const std::atomic<bool>* cancel_;
    std::string stop_;
    bool targetFailed_ = false;
};

} // namespace quorvane
