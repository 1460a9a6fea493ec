# files of binding
