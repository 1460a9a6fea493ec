list(APPEND TW_UTIL_SOURCES
  src/util/operations.cpp
)
