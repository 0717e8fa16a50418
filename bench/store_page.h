#ifndef ORLECTA_BENCH_STORE_PAGE_H_
#define ORLECTA_BENCH_STORE_PAGE_H_

// Store-like pages for the benchmarks: HTML in UTF-8, mostly ASCII markup
// with Traditional Chinese text (and a little Thai, which code page 936
// lacks), the model and the activation date near the end.

#include <cstddef>
#include <string>

namespace orlecta {

// The model and the date that every page holds.
inline constexpr char kPageModel[] = "Vestrano V30 Pro 256GB";
inline constexpr char kPageDate[] = "2024-03-15";

// MakeStorePage()
//
// A page of at least `size` bytes, the same for the same size.
std::string MakeStorePage(std::size_t size);

}  // namespace orlecta

#endif  // ORLECTA_BENCH_STORE_PAGE_H_
