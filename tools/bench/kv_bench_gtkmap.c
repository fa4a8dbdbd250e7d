/* Floor of the launcher figures: a bare GTK+2 program that maps one
 * window showing a picture (kv_bench_gtkmap <picture> [title]). */
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2)
        return 2;
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), argc > 2 ? argv[2] : "kvbenchfloor");
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    GtkWidget *image = gtk_image_new_from_file(argv[1]);
    gtk_container_add(GTK_CONTAINER(win), image);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
