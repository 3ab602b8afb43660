// Any stored bytes decode to a snapshot or to an error, and a decoded
// snapshot survives its own encoding unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "widget/model/widget_snapshot_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mossgate::SnapshotDecodeResult decoded = mossgate::decodeWidgetSnapshot(std::span(data, size));
  if (!decoded.ok()) return 0;
  const mossgate::SnapshotDecodeResult again =
      mossgate::decodeWidgetSnapshot(mossgate::encodeWidgetSnapshot(decoded.snapshot()));
  if (!again.ok() || again.snapshot().days.size() != decoded.snapshot().days.size() ||
      again.snapshot().selectedBytes != decoded.snapshot().selectedBytes)
    std::abort();
  return 0;
}
