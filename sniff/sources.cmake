# files of sniff
