CMakeFiles/kobri_program.dir/core/startup.cpp.o: \
  /usr/lib/llvm-14/lib/clang/14.0.6/share/asan_ignorelist.txt \
  /work/wt/browser/core/startup.cpp /work/wt/browser/core/startup.h
