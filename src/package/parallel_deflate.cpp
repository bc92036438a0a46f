/*
 * Compresses a file with worker threads and puts the pieces back in input order. DeflateInParallel
 * reads into the ring of chunk slots held by Pipeline and submits each one by its sequence number.
 * It then awaits the oldest, hands it to the sink and merges its CRC-32 into the running one.
 * Workers take sequence numbers from one queue under one mutex, each with its own libdeflate
 * compressor. A slot is reused only after release(), so reading runs at most capacity() chunks
 * ahead of writing.
 */
#include "package/parallel_deflate.h"

#include "package/deflate_blocks.h"
#include "package/deflate_settings.h"
#include "package/output_device.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <libdeflate.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace quorvane {
namespace {

// One slot of the ring. The reading thread fills it while Free, a worker compresses it while
// Queued, and from Done until release the reading thread reads it again.
struct Chunk {
    enum class State { Free, Queued, Done, Failed };
    State state = State::Free;
    std::vector<std::uint8_t> input;
    std::size_t length = 0;
    bool last = false;
    std::vector<std::uint8_t> output;
    std::uint32_t crc = 0;
};

// The chunks in flight and the compressors working on them. The reading
// thread fills chunks in order, the compressors take them in any order, and
// the reading thread writes them out in order again.
class Pipeline {
public:
    // Two slots per thread let the reader fill a second chunk for each worker while the first
    // compresses: 4 threads give 8 slots.
    Pipeline(unsigned threads) : chunks_(2 * std::size_t(threads))
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            // Workers see this flag before they look at the queue, so queued work is dropped; a
            // chunk already being compressed is finished first.
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    std::size_t capacity() const { return chunks_.size(); }
    // Sequence numbers map to slots modulo the capacity: with 8 slots, chunk 9 uses slot 1, which
    // must have been released.
    Chunk& chunk(std::uint64_t sequence) { return chunks_[sequence % chunks_.size()]; }

    void submit(std::uint64_t sequence)
    {
        {
            std::lock_guard lock(mutex_);
            chunk(sequence).state = Chunk::State::Queued;
            queue_.push_back(sequence);
        }
        queued_.notify_one();
    }

    // Waits until the chunk is compressed; false when compressing failed.
    bool await(std::uint64_t sequence)
    {
        std::unique_lock lock(mutex_);
        Chunk& b = chunk(sequence);
        finished_.wait(lock, [&] { return b.state == Chunk::State::Done || b.state == Chunk::State::Failed; });
        return b.state == Chunk::State::Done;
    }

    void release(std::uint64_t sequence)
    {
        std::lock_guard lock(mutex_);
        chunk(sequence).state = Chunk::State::Free;
    }

    // Drops what is still queued and waits for what is being compressed.
    void abandon()
    {
        std::unique_lock lock(mutex_);
        for (std::uint64_t sequence : queue_)
            chunk(sequence).state = Chunk::State::Free;
        queue_.clear();
        // On return no worker is still writing into a chunk.
        finished_.wait(lock, [&] { return busy_ == 0; });
    }

private:
    void work()
    {
        // If this allocation fails, the worker still takes chunks and marks them Failed, so
        // await() never waits forever.
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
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
            Chunk& b = chunk(sequence);
            // The chunk's buffers are used without the mutex; the reader leaves a Queued slot
            // alone until it is Done.
            const bool ok = compressor && compress(compressor, b);
            {
                std::lock_guard lock(mutex_);
                b.state = ok ? Chunk::State::Done : Chunk::State::Failed;
                --busy_;
            }
            finished_.notify_all();
        }
        libdeflate_free_compressor(compressor);
    }

    static bool compress(libdeflate_compressor* compressor, Chunk& b)
    {
        b.crc = libdeflate_crc32(0, b.input.data(), b.length);
        // Room for the empty stored block that may follow.
        b.output.resize(libdeflate_deflate_compress_bound(compressor, b.length) + 8);
        const std::size_t n
            = libdeflate_deflate_compress(compressor, b.input.data(), b.length, b.output.data(), b.output.size());
        if (n == 0)
            return false;
        b.output.resize(n);
        // A chunk that is not the last is made to end byte-aligned without BFINAL, so the next
        // chunk's blocks can follow it.
        return b.last || EndWithoutFinalBlock(b.output) >= 0;
    }

    std::vector<Chunk> chunks_;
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

int EndWithoutFinalBlock(std::vector<std::uint8_t>& stream)
{
    const std::optional<FinalBlock> block = FindFinalBlock(stream.data(), stream.size());
    if (!block)
        return -1;
    const std::uint64_t blockStart = block->start, end = block->end;
    // A final block ending at bit 8003 needs (8003 + 7) / 8 = 1001 bytes; any more and the stream
    // is rejected.
    if ((end + 7) / 8 != stream.size())
        return -1;

    // BFINAL is the first header bit, and DEFLATE packs bits from the least significant end of
    // each byte.
    stream[blockStart / 8] &= static_cast<std::uint8_t>(~(1u << (blockStart % 8)));
    // For end = 8003, 8003 % 8 = 3, so 5 bits are unused and the top 5 bits of the last byte are
    // cleared.
    const int unused = static_cast<int>((8 - end % 8) % 8);
    if (unused > 0)
        stream.back() &= static_cast<std::uint8_t>((1u << (8 - unused)) - 1);
    // The stored block's three header bits take the unused ones, or a new byte.
    if (unused < 3)
        stream.push_back(0);
    // The zero bits make the header BFINAL 0 and BTYPE 00, then padding to the byte; LEN 0 and
    // NLEN 0xffff follow.
    for (std::uint8_t byte : {0x00, 0x00, 0xff, 0xff})
        stream.push_back(byte);
    return unused;
}

DeflateOutcome DeflateInParallel(int fd, unsigned threads, const DeflateSink& sink,
                                 std::atomic<std::uint64_t>* bytesDone, const DeflateStop& stop,
                                 std::size_t chunkSize)
{
    DeflateOutcome outcome;
    // A chunk size of 0 becomes 1.
    chunkSize = std::max<std::size_t>(1, chunkSize);
    Pipeline pipeline(std::max(1u, threads));
    std::uint64_t nextRead = 0, nextWrite = 0;
    bool endOfInput = false;
    uLong crc = crc32(0, nullptr, 0);

    // Every error path abandons the pipeline first, so no worker is still compressing when the
    // result is returned.
    auto fail = [&](std::string why) {
        pipeline.abandon();
        outcome.error = std::move(why);
        return outcome;
    };

    // Runs until the input has ended and every chunk read has been written.
    while (!endOfInput || nextWrite < nextRead) {
        // Keep every compressor busy while there is input.
        while (!endOfInput && nextRead - nextWrite < pipeline.capacity()) {
            if (const char* reason = stop ? stop() : nullptr)
                return fail(reason);
            Chunk& b = pipeline.chunk(nextRead);
            b.input.resize(chunkSize);
            const ssize_t n = ReadFully(fd, b.input.data(), chunkSize);
            if (n < 0)
                return fail(SystemError("read"));
            b.length = static_cast<std::size_t>(n);
            // A short chunk is the last one; after a full one an empty chunk may end the stream.
            b.last = b.length < chunkSize;
            // A file of exactly two chunk sizes ends with a third, empty chunk; its compressed
            // final block ends the stream.
            endOfInput = b.last;
            outcome.bytesRead += b.length;
            if (bytesDone)
                bytesDone->fetch_add(b.length, std::memory_order_relaxed);
            pipeline.submit(nextRead++);
        }

        // Chunks are awaited and written strictly in sequence order, whatever order they finish
        // in.
        if (!pipeline.await(nextWrite))
            return fail("the compressor failed");
        Chunk& b = pipeline.chunk(nextWrite);
        // crc32_combine needs the length of the second part to join its CRC to the running one.
        crc = crc32_combine(crc, b.crc, static_cast<z_off_t>(b.length));
        if (!sink(b.output.data(), b.output.size()))
            return fail("cannot write the compressed data");
        // This frees the slot that chunk nextWrite + capacity() will use.
        pipeline.release(nextWrite++);
    }
    outcome.ok = true;
    outcome.crc32 = static_cast<std::uint32_t>(crc);
    return outcome;
}

} // namespace quorvane
