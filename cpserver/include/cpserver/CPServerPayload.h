#pragma once
// The connection point server's writing of payload texts: the stored size
// of a narrow text record and the record itself at an offset. Payloads are
// read through CCommPayloadReader (transport/CommPayloadReader.h).
//
// Thread safety: pure functions; any thread.

#include <cstdint>
#include <string>

// The stored size of text as a narrow record (n + 9): what a layout that
// places a field after a text by its stored size steps by.
[[nodiscard]] int32_t CPServerTextStoredSize(const std::string& text);
// Writes text as a narrow record at payload. REQUIRES: the buffer holds its
// stored size there.
void CPServerWriteText(uint8_t* payload, const std::string& text);
