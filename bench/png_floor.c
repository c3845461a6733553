/* The floor of `tovra render`: a C program that encodes the same pixels as a
 * PNG the way tovra does (libpng's simplified API, PNG_IMAGE_FLAG_FAST, RGB)
 * and writes it as safely (a new file beside the target, fsync, rename, fsync
 * of the directory).
 *
 *   png_floor RAW WIDTH HEIGHT OUT.png      RAW: WIDTH x HEIGHT RGB triples
 */
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: png_floor RAW WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    const int width = atoi(argv[2]), height = atoi(argv[3]);
    const size_t bytes = (size_t)width * (size_t)height * 3;
    unsigned char* rgb = malloc(bytes);
    FILE* in = fopen(argv[1], "rb");
    if (!rgb || !in || fread(rgb, 1, bytes, in) != bytes) {
        fprintf(stderr, "png_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(in);

    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)width;
    img.height = (png_uint_32)height;
    img.format = PNG_FORMAT_RGB;
    img.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    unsigned char* png = malloc(size);
    if (!png || !png_image_write_to_memory(&img, png, &size, 0, rgb, 0, NULL)) {
        fprintf(stderr, "png_floor: cannot encode\n");
        return 1;
    }

    char temp[4096];
    snprintf(temp, sizeof temp, "%s.tmp-XXXXXX", argv[4]);
    const int fd = mkstemp(temp);
    if (fd < 0 || write(fd, png, size) != (ssize_t)size || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temp, argv[4]) != 0) {
        fprintf(stderr, "png_floor: cannot write %s\n", argv[4]);
        return 1;
    }
    const int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    printf("wrote %s (%dx%d pixels)\n", argv[4], width, height);
    return 0;
}
