# files of src/lib
