/*
 * Keeps marked classes and functions linkable from outside the library, even under
 * -fvisibility=hidden.
 */
#pragma once
#define VLMIMG_API __attribute__((visibility("default")))
