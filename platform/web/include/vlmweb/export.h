#pragma once
// Libraries are built with hidden visibility; VLMWEB_API marks what other deliverables use.
#define VLMWEB_API __attribute__((visibility("default")))
