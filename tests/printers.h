#pragma once
// How test reports show the core's result types.

#include "package/zip_writer.h"

#include <ostream>

namespace quorvane {

inline void PrintTo(ZipResult result, std::ostream* out)
{
    *out << Describe(result);
}

} // namespace quorvane
