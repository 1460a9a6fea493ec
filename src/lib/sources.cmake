# The module entry and the ten exported functions.
list(APPEND TW_BINDING_SOURCES
  src/lib/exported_functions.cpp
  src/lib/module_entry.cpp
)
