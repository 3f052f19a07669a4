#pragma once
// Whole-file downloads over http or https for the updater (libcurl).

#include <cstddef>
#include <string>

namespace vennorick::updater {

// Fetches url into body. False, with the reason in error, when the transfer
// fails, breaks off, is answered with an error status or would exceed
// max_bytes, or when it takes too long: over 5 minutes in all, or below
// 1 KiB/s for 30 s on end. Loopback addresses never go through a proxy.
bool download(const std::string& url, std::size_t max_bytes, std::string& body, std::string& error);

}  // namespace vennorick::updater
