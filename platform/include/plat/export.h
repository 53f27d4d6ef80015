#pragma once
// Libraries are built with hidden visibility; PLAT_API marks what other deliverables use.
#define PLAT_API __attribute__((visibility("default")))
