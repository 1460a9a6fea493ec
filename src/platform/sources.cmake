# The platform layer sits under the byte source, so it goes into the lowest
# library. win32/ holds the Windows table; posix/ the rest.
list(APPEND TW_METADATA_SOURCES
  src/platform/file_system.cpp
)
if(WIN32)
  list(APPEND TW_METADATA_SOURCES
    src/platform/win32/win32_file_calls.cpp
  )
else()
  list(APPEND TW_METADATA_SOURCES
    src/platform/posix/posix_file_calls.cpp
  )
endif()
