// Temporary: the shared logo arrives with the station's page.
void drawLogo(int, int) {}
