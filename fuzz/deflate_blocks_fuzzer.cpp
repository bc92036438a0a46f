// Finding the final block of arbitrary bytes taken as a raw DEFLATE stream:
// the walk agrees with zlib's inflate, stopped at each block boundary, on
// where the final block starts and ends, or that there is none.

#include "package/deflate_blocks.h"

#include "checks.h"
#include "zlib_final_block.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_checks::Check(quorvane::FindFinalBlock(data, size) == quorvane_reference::FinalBlockByZlib(data, size));
    return 0;
}
