// The build's proof that the format controllers link without the layers above them: this
// program holds every object of quorvel_formats and nothing of the kernel's other folders.
int main() { return 0; }
