# files of src/util
