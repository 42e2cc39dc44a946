# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P EmbedFile.cmake
# Writes the bytes of INPUT as `extern const unsigned char NAME[]` and `NAME_size` in namespace app;
# a missing INPUT gives no bytes.
set(bytes "")
set(size 0)
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" chars)
  math(EXPR size "${chars} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
endif()
file(WRITE "${OUTPUT}"
     "#include <cstddef>\nnamespace app {\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
     "const unsigned char ${NAME}[] = {${bytes} 0};\nconst std::size_t ${NAME}_size = ${size};\n}\n")
