#pragma once
// A test whose code runs on more than one thread (threads of its own, the player's, a
// pool's, a server's, a library's) is written with one of these in place of TEST, TEST_F,
// TEST_P and TYPED_TEST, its suite and name on the same line. The build reads them from
// the test files: the test gets the label `threads`, by which the ThreadSanitizer stage
// picks its tests, and that stage compiles the files that hold such tests. A test that
// starts a thread without being written so fails (support/thread_check.cpp).
#include <gtest/gtest.h>

#define THREADED_TEST(suite, name) TEST(suite, name)
#define THREADED_TEST_F(fixture, name) TEST_F(fixture, name)
#define THREADED_TEST_P(fixture, name) TEST_P(fixture, name)
#define THREADED_TYPED_TEST(suite, name) TYPED_TEST(suite, name)
