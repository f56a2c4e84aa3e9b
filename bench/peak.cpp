// Runs a program with its standard output to /dev/null and writes its peak
// resident set (KiB) and exit status to RESULT_FILE. A process of its own,
// small, so that the peak the kernel gives is the program's alone (a child
// starts from its parent's peak).
//   permora_peak RESULT_FILE PROGRAM [ARGUMENTS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: permora_peak RESULT_FILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(127);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage
    {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 2;
    std::FILE *result = std::fopen(argv[1], "w");
    if (!result)
        return 2;
    std::fprintf(result, "%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return std::fclose(result) == 0 ? 0 : 2;
}
