#pragma once

namespace core {
inline constexpr int kMaxJsonNesting = 512;
}
