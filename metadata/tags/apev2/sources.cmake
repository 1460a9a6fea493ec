# files of metadata/tags/apev2
