// A file compiled into the program as bytes (cmake's cv_embed_files makes the tables).
#pragma once
#include <cstddef>

namespace cv {

struct EmbeddedFile {
  const char* name;  // null ends a table
  const unsigned char* data;
  size_t size;
};

}  // namespace cv
