#pragma once
// The platform's file layer in one include: handles (unique_fd.h), reading (file_read.h) and writing
// (file_write.h).

#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/unique_fd.h"
