#include "package/parallel_deflate.h"

#include "package/deflate_settings.h"
#include "package/output_device.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace quorvane {
namespace {

struct Block {
    enum class State { Free, Queued, Done, Failed };
    State state = State::Free;
    std::vector<std::uint8_t> input; // dictionary, then the block's own bytes
    std::size_t dictionaryLength = 0;
    std::size_t length = 0;
    bool last = false;
    std::vector<std::uint8_t> output;
    std::uint32_t crc = 0;
};

// The blocks in flight and the compressors working on them. The reading
// thread fills blocks in order, the compressors take them in any order, and
// the reading thread writes them out in order again.
class Pipeline {
public:
    Pipeline(unsigned threads) : blocks_(2 * std::size_t(threads))
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    std::size_t capacity() const { return blocks_.size(); }
    Block& block(std::uint64_t sequence) { return blocks_[sequence % blocks_.size()]; }

    void submit(std::uint64_t sequence)
    {
        {
            std::lock_guard lock(mutex_);
            block(sequence).state = Block::State::Queued;
            queue_.push_back(sequence);
        }
        queued_.notify_one();
    }

    // Waits until the block is compressed; false when compressing failed.
    bool await(std::uint64_t sequence)
    {
        std::unique_lock lock(mutex_);
        Block& b = block(sequence);
        finished_.wait(lock, [&] { return b.state == Block::State::Done || b.state == Block::State::Failed; });
        return b.state == Block::State::Done;
    }

    void release(std::uint64_t sequence)
    {
        std::lock_guard lock(mutex_);
        block(sequence).state = Block::State::Free;
    }

    // Drops what is still queued and waits for what is being compressed.
    void abandon()
    {
        std::unique_lock lock(mutex_);
        for (std::uint64_t sequence : queue_)
            block(sequence).state = Block::State::Free;
        queue_.clear();
        finished_.wait(lock, [&] { return busy_ == 0; });
    }

private:
    void work()
    {
        z_stream z{};
        const bool ready = StartRawDeflate(z) == Z_OK;
        for (;;) {
            std::uint64_t sequence;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    break;
                sequence = queue_.front();
                queue_.pop_front();
                ++busy_;
            }
            Block& b = block(sequence);
            const bool ok = ready && compress(z, b);
            {
                std::lock_guard lock(mutex_);
                b.state = ok ? Block::State::Done : Block::State::Failed;
                --busy_;
            }
            finished_.notify_all();
        }
        if (ready)
            deflateEnd(&z);
    }

    static bool compress(z_stream& z, Block& b)
    {
        const std::uint8_t* data = b.input.data() + b.dictionaryLength;
        b.crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(b.length)));
        if (deflateReset(&z) != Z_OK)
            return false;
        if (b.dictionaryLength > 0
            && deflateSetDictionary(&z, b.input.data(), static_cast<uInt>(b.dictionaryLength)) != Z_OK)
            return false;
        b.output.resize(deflateBound(&z, b.length) + 64);
        z.next_in = const_cast<std::uint8_t*>(data);
        z.avail_in = static_cast<uInt>(b.length);
        z.next_out = b.output.data();
        z.avail_out = static_cast<uInt>(b.output.size());
        // Every block but the last ends on a byte boundary, so the next one
        // can simply follow it.
        const int status = deflate(&z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool complete = b.last ? status == Z_STREAM_END : (status == Z_OK && z.avail_out > 0);
        if (!complete || z.avail_in != 0)
            return false;
        b.output.resize(b.output.size() - z.avail_out);
        return true;
    }

    std::vector<Block> blocks_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::uint64_t> queue_;
    unsigned busy_ = 0;
    bool stopping_ = false;
};

// Fills buffer from fd as far as it can: short only at the end of the file.
ssize_t ReadFully(int fd, std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const long n = ReadSome(fd, buffer + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

DeflateOutcome DeflateInParallel(int fd, unsigned threads, const DeflateSink& sink,
                                 std::atomic<std::uint64_t>* bytesDone, const DeflateStop& stop)
{
    DeflateOutcome outcome;
    Pipeline pipeline(std::max(1u, threads));
    std::vector<std::uint8_t> tail; // the last window of input read, the next block's dictionary
    tail.reserve(kDeflateWindowSize);
    std::uint64_t nextRead = 0, nextWrite = 0;
    bool endOfInput = false;
    uLong crc = crc32(0, nullptr, 0);

    auto fail = [&](std::string why) {
        pipeline.abandon();
        outcome.error = std::move(why);
        return outcome;
    };

    while (!endOfInput || nextWrite < nextRead) {
        // Keep every block busy while there is input.
        while (!endOfInput && nextRead - nextWrite < pipeline.capacity()) {
            if (const char* reason = stop ? stop() : nullptr)
                return fail(reason);
            Block& b = pipeline.block(nextRead);
            b.input.resize(tail.size() + kDeflateBlockSize);
            std::copy(tail.begin(), tail.end(), b.input.begin());
            b.dictionaryLength = tail.size();
            const ssize_t n = ReadFully(fd, b.input.data() + b.dictionaryLength, kDeflateBlockSize);
            if (n < 0)
                return fail(SystemError("read"));
            b.length = static_cast<std::size_t>(n);
            // A short block is the last one; after a full one an empty block may end the stream.
            b.last = b.length < kDeflateBlockSize;
            endOfInput = b.last;
            outcome.bytesRead += b.length;
            if (bytesDone)
                bytesDone->fetch_add(b.length, std::memory_order_relaxed);

            const std::uint8_t* end = b.input.data() + b.dictionaryLength + b.length;
            const std::size_t keep = std::min<std::size_t>(kDeflateWindowSize, b.dictionaryLength + b.length);
            tail.assign(end - keep, end);
            pipeline.submit(nextRead++);
        }

        if (!pipeline.await(nextWrite))
            return fail("the compressor failed");
        Block& b = pipeline.block(nextWrite);
        crc = crc32_combine(crc, b.crc, static_cast<z_off_t>(b.length));
        if (!sink(b.output.data(), b.output.size()))
            return fail("cannot write the compressed data");
        pipeline.release(nextWrite++);
    }
    outcome.ok = true;
    outcome.crc32 = static_cast<std::uint32_t>(crc);
    return outcome;
}

} // namespace quorvane
