#pragma once
// udev's encoded property values: ID_MODEL_ENC, ID_VENDOR_ENC and ID_FS_LABEL_ENC keep the
// original text with unsafe bytes written as "\xNN".

#include <string>

namespace Devices::Linux
{

/// Decodes "\xNN" escapes; anything else stays as written.
std::string decodeUdevText(const std::string& encoded);

}  // namespace Devices::Linux
