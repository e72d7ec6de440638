// Reads questions from stdin, one a line, and answers each on stdout (see landing.h).
#include <iostream>
#include <string>

#include "landing.h"

int main()
{
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << AnswerQuestion(line) << std::endl;
    return 0;
}
