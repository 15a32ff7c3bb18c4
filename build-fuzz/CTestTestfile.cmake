# CMake generated Testfile for 
# Source directory: /work/main
# Build directory: /work/main/build-fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("platform")
subdirs("standin")
subdirs("core")
subdirs("driver")
subdirs("display")
subdirs("browser")
subdirs("commands")
subdirs("config")
subdirs("companion")
subdirs("apps")
subdirs("tests")
subdirs("fuzz")
subdirs("bench")
