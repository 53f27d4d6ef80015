/*
 * Keeps marked classes and functions exported from the shared library even under
 * -fvisibility=hidden.
 */
#pragma once
#define VLMAPI_API __attribute__((visibility("default")))
